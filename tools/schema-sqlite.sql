-- Tables of a new installation's database file (SQLCipher).
-- Declared types tell the data layer how to read a column back:
--   TEXT COLLATE NOCASE  text, compared without letter case
--   INTEGER PRIMARY KEY AUTOINCREMENT  auto number
--   SMALLINT 16-bit integer, INTEGER 32-bit integer, FLOAT number, REAL 32-bit float
--   MONEY    four-decimal money
--   DATETIME ISO text yyyy-mm-dd hh:mm:ss
--   BIT      truth value, -1 (or 1) true and 0 false; never null, as a yes/no column
-- No keys or constraints beyond the auto numbers: the program relies on none.

CREATE TABLE PJ_Sys (
  编号 INTEGER,
  数据库类型 SMALLINT,
  SqlIP TEXT COLLATE NOCASE,
  SqlName TEXT COLLATE NOCASE,
  SqlUser TEXT COLLATE NOCASE,
  SqlPass TEXT COLLATE NOCASE,
  数据库实例 TEXT COLLATE NOCASE,
  数据库端口 TEXT COLLATE NOCASE
);

CREATE TABLE PJ_Conn (
  门诊名称 TEXT COLLATE NOCASE,
  医师 TEXT COLLATE NOCASE,
  药师 TEXT COLLATE NOCASE,
  处方笺抬头 TEXT COLLATE NOCASE,
  电话 TEXT COLLATE NOCASE,
  药品报销 FLOAT,
  诊疗报销 FLOAT,
  诊疗费 MONEY,
  显示打印对话框 BIT NOT NULL DEFAULT 0,
  同时打印 BIT NOT NULL DEFAULT 0,
  套打处方 BIT NOT NULL DEFAULT 0,
  打印预览 BIT NOT NULL DEFAULT 0,
  四舍五入位数 SMALLINT,
  耗材报销比例 FLOAT,
  建账日期 DATETIME,
  编号 INTEGER
);

CREATE TABLE PJ_Admin (
  编号 INTEGER,
  名称 TEXT COLLATE NOCASE,
  密码 TEXT COLLATE NOCASE,
  权限 TEXT COLLATE NOCASE
);

CREATE TABLE PJ_Spxx (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  学名 TEXT COLLATE NOCASE,
  助记符 TEXT COLLATE NOCASE,
  类别 TEXT COLLATE NOCASE,
  规格 TEXT COLLATE NOCASE,
  单位 TEXT COLLATE NOCASE,
  售价 MONEY,
  进价 MONEY,
  产地 TEXT COLLATE NOCASE,
  拆包量 FLOAT,
  报销 BIT NOT NULL DEFAULT 0
);

CREATE TABLE PJ_Chry (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  姓名 TEXT COLLATE NOCASE,
  性别 TEXT COLLATE NOCASE,
  年龄 FLOAT,
  出生日期 DATETIME,
  医疗证号 TEXT COLLATE NOCASE,
  身份证号 TEXT COLLATE NOCASE,
  助记符 TEXT COLLATE NOCASE,
  村组 TEXT COLLATE NOCASE,
  联系方式 TEXT COLLATE NOCASE,
  婚姻状况 TEXT COLLATE NOCASE,
  民族 TEXT COLLATE NOCASE,
  文化 TEXT COLLATE NOCASE,
  职业 TEXT COLLATE NOCASE
);

CREATE TABLE PJ_Zaxiang (
  排序 SMALLINT,
  名称 TEXT COLLATE NOCASE,
  类别 SMALLINT,
  代码 SMALLINT
);

CREATE TABLE PJ_Zxlb (
  名称 TEXT COLLATE NOCASE,
  类别 SMALLINT
);

CREATE TABLE PJ_Cf (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  处方编号 SMALLINT,
  处方名称 TEXT COLLATE NOCASE,
  药品费用 MONEY,
  合规费用 MONEY,
  药品报销 MONEY,
  个人自付总额 MONEY
);

CREATE TABLE PJ_Cfmx (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  处方编号 SMALLINT,
  药品名称 TEXT COLLATE NOCASE,
  规格 TEXT COLLATE NOCASE,
  单位 TEXT COLLATE NOCASE,
  剂量 REAL,
  拆包 BIT NOT NULL DEFAULT 0,
  医嘱 TEXT COLLATE NOCASE,
  单价 MONEY,
  小计 MONEY,
  药品编号 INTEGER,
  报销 BIT NOT NULL DEFAULT 0,
  类别 TEXT COLLATE NOCASE
);

CREATE TABLE PJ_Sfjl (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  门诊编号 TEXT COLLATE NOCASE,
  药品名称 TEXT COLLATE NOCASE,
  规格 TEXT COLLATE NOCASE,
  单位 TEXT COLLATE NOCASE,
  剂量 REAL,
  拆包 BIT NOT NULL DEFAULT 0,
  医嘱 TEXT COLLATE NOCASE,
  单价 MONEY,
  小计 MONEY,
  药品编号 INTEGER,
  报销 BIT NOT NULL DEFAULT 0,
  类别 TEXT COLLATE NOCASE
);

CREATE TABLE PJ_mzjl (
  编号 INTEGER PRIMARY KEY AUTOINCREMENT,
  门诊编号 TEXT COLLATE NOCASE,
  患者编号 INTEGER,
  患者姓名 TEXT COLLATE NOCASE,
  性别 TEXT COLLATE NOCASE,
  年龄 FLOAT,
  合疗帐号 TEXT COLLATE NOCASE,
  村组 TEXT COLLATE NOCASE,
  身份证号 TEXT COLLATE NOCASE,
  患者电话 TEXT COLLATE NOCASE,
  疾病名称 TEXT COLLATE NOCASE,
  一般诊疗费 MONEY,
  诊疗费报销 MONEY,
  药品费用 MONEY,
  药品报销 MONEY,
  个人自付总额 MONEY,
  就诊日期 DATETIME,
  复诊 BIT NOT NULL DEFAULT 0,
  输液观察 BIT NOT NULL DEFAULT 0,
  合规费用 MONEY
);

CREATE TABLE PJ_Sjdrtem (
  数据库字段 TEXT COLLATE NOCASE,
  对应的Excel列 SMALLINT
);

-- The indexes are made by the program's own routine (app/core/SchemaIndexes.cpp), which the
-- installer runs after this script and the program whenever it opens a file, so that older files
-- get the indexes added since they were made.

-- Settings rows and dictionary names of a new installation. The installer adds the first user.
INSERT INTO PJ_Sys (编号, 数据库类型, SqlIP, SqlName, SqlUser, SqlPass, 数据库实例, 数据库端口)
  VALUES (1, 0, '', '', '', '', '', '');

INSERT INTO PJ_Conn (门诊名称, 医师, 药师, 处方笺抬头, 电话, 药品报销, 诊疗报销, 诊疗费,
    显示打印对话框, 同时打印, 套打处方, 打印预览, 四舍五入位数, 耗材报销比例, 建账日期, 编号)
  VALUES ('村卫生室', '医师', '药师', '新型农村合作医疗门诊处方笺', '未填写', 80, 100, 5,
    -1, 0, 0, -1, 2, 50, strftime('%Y-%m-%d 00:00:00', 'now', 'localtime'), 1);

INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('药品类别', 1);
INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('药品规格', 2);
INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('单位', 3);
INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('村组', 4);
INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('常用医嘱', 5);
INSERT INTO PJ_Zxlb (名称, 类别) VALUES ('疾病名称', 6);
